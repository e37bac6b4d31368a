/*
 * Holds the fixed priming texts for Korean and English lectures and picks one by language code.
 * Both are string literals with static storage. The pointer initial_prompt_for returns is
 * therefore NUL-terminated and stays valid for the whole process, as lecture_decoding_params
 * requires of its prompt.
 */
#pragma once

#include <string_view>

namespace quellvox::stt {

// Lecture vocabulary the decoder is primed with, in Korean and in English.
inline constexpr std::string_view kKoreanLecturePrompt =
    "대학교 강의 내용을 정확하게 전사합니다. 교수님, 학생, 과제, 시험, "
    "중간고사, 기말고사, 학점, 수강, 이수, 학기, 미분, 적분, 편미분, "
    "행렬, 벡터, 선형대수, 매트릭스, 확률, 통계, 정규분포, 회귀, "
    "삼각함수, 라플라스, 푸리에, 급수, 수렴, 발산, 고유값, 고유벡터, "
    "역행렬, 프로그래밍, 코딩, 코딩 테스트, 코테, 백준, 알고리즘, "
    "자료구조, for문, while문, if문, 이중 for문, 중첩 반복문, 반복문, "
    "조건문, 함수, 변수, 클래스, 객체, 메서드, 리턴, 파라미터, 인덱스, "
    "포인터, BFS, DFS, 이진 탐색, 정렬, 스택, 큐, 트리, 그래프, 해시, 힙, "
    "인공지능, 머신러닝, 딥러닝, 신경망, 역전파, 경사하강법, 손실함수, "
    "CNN, RNN, LSTM, 트랜스포머, 어텐션, 에포크, 배치, 학습률, 과적합, "
    "물리학, 역학, 열역학, 전자기학, 양자역학, 뉴턴, 가속도, 토크, "
    "관성, 화학, 유기화학, 무기화학, 분자, 원자, 결합, 반응식, 촉매, 몰, "
    "농도, 경제학, 수요, 공급, 균형, GDP, 인플레이션, 한계효용, 탄력성, "
    "기회비용, 경영학, 마케팅, 재무, 회계, 손익, 대차대조표, ROI, KPI, "
    "전자공학, 회로, 반도체, 트랜지스터, 커패시터, 저항, 임피던스, FPGA, "
    "Verilog, 운영체제, 컴파일러, 네트워크, 데이터베이스, API, TCP, IP, HTTP, "
    "SQL, 심리학, 인지, 행동주의, 정신분석, 발달심리, 사회심리, 상담, "
    "법학, 헌법, 민법, 형법, 판례, 소송, 계약, 채권, 물권";

inline constexpr std::string_view kEnglishLecturePrompt =
    "University lecture transcription. Programming, Python, JavaScript, function, variable, "
    "class, object, algorithm, data structure, machine learning, deep learning, neural network, "
    "Verilog, FPGA, hardware, software, signal flow, digital circuit, compiler, "
    "operating system, database, API, framework, library";

// The prompt for a language given exactly as "ko" or "en"; none (nullptr) otherwise.
constexpr const char* initial_prompt_for(std::string_view language) {
  // The match is exact and case-sensitive. "KO", "ko-KR" or "auto" all get nullptr, and the
  // decoder then starts without a prompt.
  if (language == "ko") return kKoreanLecturePrompt.data();
  if (language == "en") return kEnglishLecturePrompt.data();
  return nullptr;
}

}  // namespace quellvox::stt
